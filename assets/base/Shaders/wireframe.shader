Debug view of edges: flat instance colour times the material's diffuse colour. The lines
come from the camera's line draw mode.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
varying vec4 color;

void main()
{
	mat4 m = entitymatrix;
	color = vec4(m[0][3], m[1][3], m[2][3], m[3][3]);
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position.xyz, 1.0));
}

@OpenGL2.Fragment
#version 120
uniform vec4 materialcolordiffuse;
varying vec4 color;

void main()
{
	gl_FragColor = color * materialcolordiffuse;
}
